#include "bv_shell/save.hpp"

namespace bv_shell::save {

std::string with_header(std::string_view printed, std::string_view header) {
  std::string out;
  out.reserve(printed.size() + header.size() + 5);
  const auto nl = printed.find('\n');
  if (nl != std::string_view::npos && nl >= 3 && printed.starts_with("#![")) {
    out.append(printed.substr(0, nl + 1));
    printed.remove_prefix(nl + 1);
  }
  out += "// ";
  out += header;
  out += '\n';
  out += printed;
  out += '\n';
  return out;
}

}  // namespace bv_shell::save
