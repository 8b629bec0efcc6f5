// Two kinds of `self` parameter, both shown in signatures as the bound class
// (as a plain T& would be).
//
// Initialized<T>: the self of a method or property, checked before any
// native code runs. pybind11 hands a binding uninitialised storage when the
// Python instance was made by __new__ alone (its holder was never
// constructed). Taking `self` as Initialized<T> instead of T& makes the
// argument loader refuse such an instance with TypeError, so no method or
// property can touch that storage.
//
// Unconstructed<T>: the self of an __init__ that constructs the instance's
// holder itself: the instance's value-and-holder slot, whether constructed
// or not, so that the __init__ can see an instance initialised already.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>

template <typename T>
class Initialized {
 public:
  Initialized() = default;
  explicit Initialized(T* ptr) : ptr_(ptr) {}
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }

 private:
  T* ptr_ = nullptr;
};

template <typename T>
struct Unconstructed {
  pybind11::detail::value_and_holder slot;
};

namespace pybind11::detail {

template <typename T>
struct type_caster<Initialized<T>> {
  using Bound = std::remove_const_t<T>;
  static constexpr auto name = make_caster<Bound>::name;

  bool load(handle src, bool /*convert*/) {
    const type_info* info = get_type_info(typeid(Bound));
    if (info == nullptr || !PyObject_TypeCheck(src.ptr(), info->type)) return false;
    auto v_h = reinterpret_cast<instance*>(src.ptr())->get_value_and_holder(info, false);
    if (!v_h || !v_h.holder_constructed()) {
      throw type_error(std::string(info->type->tp_name) +
                       ": the instance is not initialised (__init__ was not called)");
    }
    value_ = Initialized<T>(v_h.template value_ptr<Bound>());
    return true;
  }

  template <typename>
  using cast_op_type = Initialized<T>;
  operator Initialized<T>() const { return value_; }

 private:
  Initialized<T> value_;
};

template <typename T>
struct type_caster<Unconstructed<T>> {
  static constexpr auto name = make_caster<T>::name;

  bool load(handle src, bool /*convert*/) {
    const type_info* info = get_type_info(typeid(T));
    if (info == nullptr || !PyObject_TypeCheck(src.ptr(), info->type)) return false;
    value_.slot = reinterpret_cast<instance*>(src.ptr())->get_value_and_holder(info, false);
    return value_.slot.inst != nullptr;
  }

  template <typename>
  using cast_op_type = Unconstructed<T>;
  operator Unconstructed<T>() const { return value_; }

 private:
  Unconstructed<T> value_;
};

}  // namespace pybind11::detail
