// The numbered list of display texts that the dialogs show.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace telvex {

// Texts numbered 1 to count; position 0 exists, holds the empty text and is never shown.
class ItemList {
 public:
  ItemList() : texts_(1) {}
  ItemList(std::initializer_list<std::string> texts) : texts_(1) { texts_.insert(texts_.end(), texts); }
  int count() const { return static_cast<int>(texts_.size()) - 1; }
  const std::string& operator[](int position) const { return texts_.at(static_cast<std::size_t>(position)); }
  void add(std::string text) { texts_.push_back(std::move(text)); }

 private:
  std::vector<std::string> texts_;
};

}  // namespace telvex
