// Rectangles with y downward. The right and bottom edges are outside.
#pragma once

template <typename T>
struct BasicRect {
  T left = 0, top = 0, right = 0, bottom = 0;

  static constexpr BasicRect FromSize(T x, T y, T width, T height) { return {x, y, x + width, y + height}; }
  constexpr T Width() const { return right - left; }
  constexpr T Height() const { return bottom - top; }
  constexpr T CenterX() const { return (left + right) / 2; }
  constexpr T CenterY() const { return (top + bottom) / 2; }
  constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  constexpr bool Contains(T x, T y) const { return x >= left && x < right && y >= top && y < bottom; }
  constexpr BasicRect Translated(T dx, T dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  /// Grown on every side; negative amounts shrink it.
  constexpr BasicRect Inflated(T dx, T dy) const { return {left - dx, top - dy, right + dx, bottom + dy}; }
  /// All zeros when they do not overlap.
  constexpr BasicRect Intersection(const BasicRect& o) const {
    const BasicRect r{Max(left, o.left), Max(top, o.top), Min(right, o.right), Min(bottom, o.bottom)};
    return r.IsEmpty() ? BasicRect{} : r;
  }
  /// An empty rectangle adds nothing.
  constexpr BasicRect Union(const BasicRect& o) const {
    if (IsEmpty() || o.IsEmpty()) return IsEmpty() ? o : *this;
    return {Min(left, o.left), Min(top, o.top), Max(right, o.right), Max(bottom, o.bottom)};
  }
  /// With its corners put in order.
  constexpr BasicRect Ordered() const {
    return {Min(left, right), Min(top, bottom), Max(left, right), Max(top, bottom)};
  }
  constexpr bool operator==(const BasicRect&) const = default;

 private:
  static constexpr T Min(T a, T b) { return b < a ? b : a; }
  static constexpr T Max(T a, T b) { return b > a ? b : a; }
};

using MvRect = BasicRect<int>;
using MvRectD = BasicRect<double>;
