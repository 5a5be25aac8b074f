/*
 * Keeps WAV files in a list ordered by last use, with a map from key to list position for the
 * lookup. Both change together under one lock. Splicing moves a node without invalidating the
 * iterators held in the map.
 */
#include "media/speech_cache.h"

namespace quillet::media {

TSpeechCache::TKey TSpeechCache::MakeKey(const std::string& aVoice, const std::string& aText) {
  // Voice names hold no NUL, so the key is unambiguous.
  TKey key = aVoice;
  key.push_back('\0');
  key += aText;
  return key;
}

TSpeechCache::TWav TSpeechCache::Find(const std::string& aVoice, const std::string& aText) {
  std::lock_guard lock(fLock);
  const auto found = fIndex.find(MakeKey(aVoice, aText));
  if (found == fIndex.end()) {
    fMisses.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  fHits.fetch_add(1, std::memory_order_relaxed);
  fEntries.splice(fEntries.begin(), fEntries, found->second);
  return found->second->Wav;
}

void TSpeechCache::Add(const std::string& aVoice, const std::string& aText, TWav aWav) {
  std::lock_guard lock(fLock);
  if (fCapacity == 0) {
    return;
  }
  TKey key = MakeKey(aVoice, aText);
  const auto found = fIndex.find(key);
  if (found != fIndex.end()) {
    found->second->Wav = std::move(aWav);
    fEntries.splice(fEntries.begin(), fEntries, found->second);
    return;
  }
  // The key is copied because the entry needs its own: TrimLocked uses it to find the map entry.
  fEntries.push_front(TEntry{key, std::move(aWav)});
  fIndex.emplace(std::move(key), fEntries.begin());
  TrimLocked();
}

void TSpeechCache::SetCapacity(std::size_t aCapacity) {
  std::lock_guard lock(fLock);
  fCapacity = aCapacity;
  TrimLocked();
}

std::size_t TSpeechCache::Size() const {
  std::lock_guard lock(fLock);
  return fEntries.size();
}

// The caller must hold fLock, which is not recursive.
void TSpeechCache::TrimLocked() {
  while (fEntries.size() > fCapacity) {
    // The map entry goes first, as its key is read from the node that is dropped next.
    fIndex.erase(fEntries.back().Key);
    fEntries.pop_back();
  }
}

} // namespace quillet::media
