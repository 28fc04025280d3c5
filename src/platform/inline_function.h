// A copyable callable, as `std::function` is, that keeps a callable of up to `kInlineBytes` in
// place: made once for each message (a method call's reply holds the host's own reply callable,
// too big for `std::function`'s room), a callable would otherwise cost an allocation and a free
// every time. A bigger callable goes to the heap, as with `std::function`.
//
// Used on whichever thread uses the callable it holds.
#ifndef VYN_PLATFORM_INLINE_FUNCTION_H_
#define VYN_PLATFORM_INLINE_FUNCTION_H_

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace vyn {

template <typename Signature, size_t kInlineBytes>
class InlineFunction;

template <typename R, typename... Args, size_t kInlineBytes>
class InlineFunction<R(Args...), kInlineBytes> {
 public:
  // Whether a callable of type `F` is kept in place rather than on the heap.
  template <typename F>
  static constexpr bool keptInPlace =
      sizeof(F) <= kInlineBytes &&
      alignof(F) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<F>;

  // Holds nothing.
  InlineFunction() noexcept = default;
  InlineFunction(std::nullptr_t) noexcept {}  // NOLINT: implicit, as std::function's is

  // Holds a copy of `f`, which must be copyable, as for `std::function`.
  template <typename F, typename Callable = std::decay_t<F>,
            typename = std::enable_if_t<!std::is_same_v<Callable, InlineFunction> &&
                                        std::is_invocable_r_v<R, Callable&, Args...>>>
  InlineFunction(F&& f) {  // NOLINT: implicit, as std::function's is
    using Held = HeldFor<Callable>;
    if constexpr (keptInPlace<Callable>) {
      ::new (storage_) Held(std::forward<F>(f));
    } else {
      ::new (storage_) Held(std::make_unique<Callable>(std::forward<F>(f)));
    }
    ops_ = &kOps<Callable>;
  }

  InlineFunction(const InlineFunction& other) {
    if (other.ops_ != nullptr) other.ops_->copy(other.storage_, storage_);
    ops_ = other.ops_;
  }
  InlineFunction(InlineFunction&& other) noexcept { take(other); }
  InlineFunction& operator=(const InlineFunction& other) {
    if (this != &other) {
      InlineFunction copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  InlineFunction& operator=(InlineFunction&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  InlineFunction& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  ~InlineFunction() { reset(); }

  explicit operator bool() const noexcept { return ops_ != nullptr; }

  // Calls the held callable (which may change its own state, as with `std::function`).
  // REQUIRES: a callable is held.
  R operator()(Args... args) const { return ops_->invoke(storage_, std::forward<Args>(args)...); }

 private:
  // What the storage holds for a callable of type `F`: `F` itself, or its single owner.
  template <typename F>
  using HeldFor = std::conditional_t<keptInPlace<F>, F, std::unique_ptr<F>>;

  struct Ops {
    R (*invoke)(void* storage, Args&&... args);
    void (*copy)(const void* from, void* to);
    // Moves the held object to `to` and ends it in `from`.
    void (*move)(void* from, void* to) noexcept;
    void (*destroy)(void* storage) noexcept;
  };

  template <typename F>
  static HeldFor<F>& held(void* storage) {
    return *std::launder(static_cast<HeldFor<F>*>(storage));
  }
  template <typename F>
  static const HeldFor<F>& held(const void* storage) {
    return *std::launder(static_cast<const HeldFor<F>*>(storage));
  }

  template <typename F>
  static constexpr Ops kOps{
      [](void* storage, Args&&... args) -> R {
        if constexpr (keptInPlace<F>) {
          return held<F>(storage)(std::forward<Args>(args)...);
        } else {
          return (*held<F>(storage))(std::forward<Args>(args)...);
        }
      },
      [](const void* from, void* to) {
        if constexpr (keptInPlace<F>) {
          ::new (to) F(held<F>(from));
        } else {
          ::new (to) std::unique_ptr<F>(std::make_unique<F>(*held<F>(from)));
        }
      },
      [](void* from, void* to) noexcept {
        using Held = HeldFor<F>;
        ::new (to) Held(std::move(held<F>(from)));
        held<F>(from).~Held();
      },
      [](void* storage) noexcept {
        using Held = HeldFor<F>;
        held<F>(storage).~Held();
      },
  };

  void take(InlineFunction& other) noexcept {
    if (other.ops_ != nullptr) other.ops_->move(other.storage_, storage_);
    ops_ = other.ops_;
    other.ops_ = nullptr;
  }
  void reset() noexcept {
    if (ops_ != nullptr) ops_->destroy(storage_);
    ops_ = nullptr;
  }

  static_assert(kInlineBytes >= sizeof(std::unique_ptr<int>), "room for a heap callable's owner");

  // Mutable as the callable in it may be: calling is const, as for `std::function`.
  alignas(std::max_align_t) mutable unsigned char storage_[kInlineBytes];
  const Ops* ops_ = nullptr;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_INLINE_FUNCTION_H_
