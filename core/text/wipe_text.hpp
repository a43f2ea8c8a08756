// Overwrites a text that held a secret before its memory goes back to the heap.
#pragma once

#include <string>

#include <sodium.h>

namespace zantra {

inline void wipe_text(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
}

// Wipes the text it watches when it goes out of scope, whatever path leaves the scope.
class TextWiper {
 public:
  explicit TextWiper(std::string& text) : text_(text) {}
  TextWiper(const TextWiper&) = delete;
  TextWiper& operator=(const TextWiper&) = delete;
  ~TextWiper() { wipe_text(text_); }

 private:
  std::string& text_;
};

}  // namespace zantra
