# Instrumented builds of everything (our code, tests, simulator), each in its own build folder:
#   QUILLET_SANITIZE=address  AddressSanitizer with UndefinedBehaviorSanitizer (scripts/test-sanitizers)
#   QUILLET_SANITIZE=thread   ThreadSanitizer (scripts/test-sanitizers)
#   QUILLET_FUZZ=ON           clang's libFuzzer engine for the parser fuzzers, with ASan + UBSan
#                             (scripts/fuzz)
set(QUILLET_SANITIZE "" CACHE STRING "Sanitizer build: address (with undefined) or thread")
option(QUILLET_FUZZ "Build the parser fuzzers with clang's libFuzzer engine" OFF)

if(QUILLET_SANITIZE AND QUILLET_FUZZ)
  message(FATAL_ERROR "QUILLET_SANITIZE and QUILLET_FUZZ are separate builds")
endif()

# -g1: line numbers in the reports without the size of full debug information.
if(QUILLET_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis sees the instrumented std::regex and std::function as uninitialized.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
elseif(QUILLET_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -g1)
  add_link_options(-fsanitize=thread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC warns that TSan does not model std::atomic_thread_fence (libstdc++'s shared_ptr
    # atomics use it); at worst that adds a false report, which fails the run, never hides one.
    add_compile_options(-Wno-tsan)
  endif()
elseif(NOT QUILLET_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUILLET_SANITIZE must be address or thread, not '${QUILLET_SANITIZE}'")
endif()

if(QUILLET_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLET_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
