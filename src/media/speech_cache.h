#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillet::media {

// Finished WAV files by voice and text, the least recently used dropped first; bounded by the
// number of entries. Thread-safe.
class TSpeechCache {
public:
  using TWav = std::shared_ptr<const std::vector<std::byte>>;

  explicit TSpeechCache(std::size_t aCapacity) : fCapacity(aCapacity) {}

  // The cached file, or null.
  TWav Find(const std::string& aVoice, const std::string& aText);
  void Add(const std::string& aVoice, const std::string& aText, TWav aWav);
  // Drops the least recently used entries beyond the new capacity; 0 turns caching off.
  void SetCapacity(std::size_t aCapacity);
  std::size_t Size() const;
  // Finds that returned a file, and finds that did not, since the cache was made.
  std::uint64_t Hits() const { return fHits.load(std::memory_order_relaxed); }
  std::uint64_t Misses() const { return fMisses.load(std::memory_order_relaxed); }

private:
  using TKey = std::string;
  struct TEntry {
    TKey Key;
    TWav Wav;
  };

  static TKey MakeKey(const std::string& aVoice, const std::string& aText);
  void TrimLocked();

  mutable std::mutex fLock;
  std::size_t fCapacity;
  std::list<TEntry> fEntries; // most recently used first
  std::unordered_map<TKey, std::list<TEntry>::iterator> fIndex;
  std::atomic<std::uint64_t> fHits{0};
  std::atomic<std::uint64_t> fMisses{0};
};

} // namespace quillet::media
