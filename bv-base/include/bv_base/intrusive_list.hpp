// A doubly linked list threaded through its elements: each element holds a `ListLink` member per
// list it can be in, and the list never allocates. Elements must stay at one address while
// linked (nodes of a std::unordered_map or std::map do). Used for orders that change in O(1) on
// every touch, such as "least recently seen first".
#pragma once

#include <cstddef>

namespace bv_base {

template <typename T>
struct ListLink {
  T* prev = nullptr;
  T* next = nullptr;
  bool linked = false;
};

template <typename T, ListLink<T> T::*Link>
class IntrusiveList {
 public:
  T* front() const { return head_; }
  T* next(const T& element) const { return (element.*Link).next; }
  bool empty() const { return head_ == nullptr; }
  std::size_t size() const { return size_; }

  // Links the element at the back; one already in the list moves there.
  void push_back(T& element) {
    if ((element.*Link).linked) erase(element);
    ListLink<T>& link = element.*Link;
    link.prev = tail_;
    link.next = nullptr;
    link.linked = true;
    (tail_ != nullptr ? (tail_->*Link).next : head_) = &element;
    tail_ = &element;
    ++size_;
  }
  // Links the element at the front; one already in the list moves there.
  void push_front(T& element) {
    if ((element.*Link).linked) erase(element);
    ListLink<T>& link = element.*Link;
    link.prev = nullptr;
    link.next = head_;
    link.linked = true;
    (head_ != nullptr ? (head_->*Link).prev : tail_) = &element;
    head_ = &element;
    ++size_;
  }
  // Unlinks the element; nothing when it is not in the list.
  void erase(T& element) {
    ListLink<T>& link = element.*Link;
    if (!link.linked) return;
    (link.prev != nullptr ? (link.prev->*Link).next : head_) = link.next;
    (link.next != nullptr ? (link.next->*Link).prev : tail_) = link.prev;
    link = ListLink<T>{};
    --size_;
  }

 private:
  T* head_ = nullptr;
  T* tail_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace bv_base
