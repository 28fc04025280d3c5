#include "support/value_printing.h"

#include <sstream>
#include <type_traits>
#include <variant>

namespace vyn {
namespace {

template <typename List>
std::string describeList(const char* kind, const List& list) {
  std::ostringstream out;
  out.precision(17);
  out << kind << "[";
  for (size_t i = 0; i < list.size(); ++i) out << (i ? ", " : "") << +list[i];
  out << "]";
  return out.str();
}

}  // namespace

std::string describe(const ValueMap& m) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : m) {
    out += first ? "" : ", ";
    first = false;
    out += describe(key) + ": " + describe(value);
  }
  return out + "}";
}

std::string describe(const Value& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        std::ostringstream out;
        out.precision(17);
        if constexpr (std::is_same_v<T, std::monostate>) {
          out << "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out << (x ? "true" : "false");
        } else if constexpr (std::is_same_v<T, int32_t>) {
          out << "i32 " << x;
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out << "i64 " << x;
        } else if constexpr (std::is_same_v<T, double>) {
          out << "f64 " << x;
        } else if constexpr (std::is_same_v<T, std::string>) {
          out << '"' << x << '"';
        } else if constexpr (std::is_same_v<T, Value::Bytes>) {
          out << describeList("u8", x);
        } else if constexpr (std::is_same_v<T, Value::Int32List>) {
          out << describeList("i32", x);
        } else if constexpr (std::is_same_v<T, Value::Int64List>) {
          out << describeList("i64", x);
        } else if constexpr (std::is_same_v<T, Value::Float32List>) {
          out << describeList("f32", x);
        } else if constexpr (std::is_same_v<T, Value::Float64List>) {
          out << describeList("f64", x);
        } else if constexpr (std::is_same_v<T, ValueList>) {
          out << "[";
          for (size_t i = 0; i < x.size(); ++i) out << (i ? ", " : "") << describe(x[i]);
          out << "]";
        } else {
          out << describe(x);
        }
        return out.str();
      },
      v.variant());
}

std::string describe(const std::vector<ValueMap>& maps) {
  std::string out = "[";
  for (size_t i = 0; i < maps.size(); ++i) out += (i ? ",\n " : "") + describe(maps[i]);
  return out + "]";
}

void PrintTo(const Value& v, std::ostream* os) { *os << describe(v); }

void PrintTo(const ValueMap& m, std::ostream* os) { *os << describe(m); }

void PrintTo(const PlayerOp& op, std::ostream* os) {
  *os << op.name << "(";
  for (size_t i = 0; i < op.args.size(); ++i) *os << (i ? ", " : "") << describe(op.args[i]);
  if (op.config) *os << (op.args.empty() ? "" : ", ") << "<config>";
  if (!op.view.expired() || op.view.owner_before(std::weak_ptr<NativeView>{}) ||
      std::weak_ptr<NativeView>{}.owner_before(op.view)) {
    *os << " view@" << op.view.lock().get();
  }
  *os << ")";
}

}  // namespace vyn
