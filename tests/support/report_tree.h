// Reading a report tree in tests: children by name and in order, and values
// at a path of names, without the tree's own lookups (which sort children).
#ifndef TESSA_TESTS_SUPPORT_REPORT_TREE_H
#define TESSA_TESTS_SUPPORT_REPORT_TREE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/simple_xml.h"

namespace tessa::test {

/// The `nth` child named `name` (the first by default), or none.
inline const TSimpleXML* child(const TSimpleXML* node, std::string_view name, std::size_t nth = 0) {
  for (std::size_t i = 0; node != nullptr && i < node->getNodeCount(); ++i) {
    const TSimpleXML* c = node->getNode(i);
    if (c->getName() == name && nth-- == 0) {
      return c;
    }
  }
  return nullptr;
}

/// The node at a path of names separated by "/", e.g. "PlayerList/Player".
inline const TSimpleXML* at(const TSimpleXML* node, std::string_view path) {
  while (node != nullptr && !path.empty()) {
    const std::size_t slash = path.find('/');
    node = child(node, path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return node;
}

/// The value at a path; "(missing)" when there is no such node.
inline std::string valueAt(const TSimpleXML* node, std::string_view path) {
  const TSimpleXML* found = at(node, path);
  return found == nullptr ? std::string("(missing)") : found->getString();
}

/// Every child of `node`, in order.
inline std::vector<const TSimpleXML*> children(const TSimpleXML* node) {
  std::vector<const TSimpleXML*> list;
  for (std::size_t i = 0; node != nullptr && i < node->getNodeCount(); ++i) {
    list.push_back(node->getNode(i));
  }
  return list;
}

}  // namespace tessa::test

#endif  // TESSA_TESTS_SUPPORT_REPORT_TREE_H
