/*
 * Builds SLK spreadsheets as text and object modification files as bytes, all in memory. The
 * binary half goes through ModWriter, whose table methods walk the objects, and their sets where
 * the layout has them, and hand every list of changes to one shared routine. objectModFile picks
 * the layout from the version and passes 3 and later on to objectModFileWithSets. No state
 * outlives a call.
 */
#include "support/map_tables.h"

namespace tessa::test {
namespace {

class ModWriter {
 public:
  // Lowest byte first whatever the host's byte order: 42 becomes 2A 00 00 00.
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  }
  // Takes up exactly four bytes, since ids have no length of their own: longer text is cut,
  // shorter text is filled with 0 bytes.
  void id(const std::string& text) {
    std::string four = text.empty() ? std::string(4, '\0') : text;
    four.resize(4, '\0');
    bytes.insert(bytes.end(), four.begin(), four.end());
  }
  void changes(const std::string& newId, const std::vector<ObjectChange>& list, bool ability) {
    u32(static_cast<std::uint32_t>(list.size()));
    for (const ObjectChange& change : list) {
      id(change.code);
      u32(change.type);
      if (ability) {
        u32(1);  // level
        u32(0);  // data field
      }
      // Only a text has variable length and ends at its 0 byte; the other types take four bytes.
      if (change.type == 3) {
        bytes.insert(bytes.end(), change.text.begin(), change.text.end());
        bytes.push_back(0);
      } else {
        u32(42);
      }
      // With an empty newId, "<new>" turns into four zero bytes.
      id(change.mark == "<new>" ? newId : change.mark);
    }
  }
  void table(const std::vector<ObjectChanges>& objects, bool ability) {
    u32(static_cast<std::uint32_t>(objects.size()));
    for (const ObjectChanges& object : objects) {
      id(object.baseId);
      id(object.newId);
      changes(object.newId, object.changes, ability);
    }
  }
  void table(const std::vector<ObjectSets>& objects, bool ability) {
    u32(static_cast<std::uint32_t>(objects.size()));
    for (const ObjectSets& object : objects) {
      id(object.baseId);
      id(object.newId);
      // An object without sets is still written, with a count of 0 and nothing after it.
      u32(static_cast<std::uint32_t>(object.sets.size()));
      for (const ObjectChangeSet& set : object.sets) {
        u32(set.flag);
        changes(object.newId, set.changes, ability);
      }
    }
  }

  std::vector<std::uint8_t> bytes;
};

}  // namespace

std::string slkText(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& rows,
                    const std::string& corner) {
  // The row count includes the row of names: two names and three rows give "B;X2;Y4;D0".
  std::string text =
      "ID;PWXL;N;E\r\nB;X" + std::to_string(names.size()) + ";Y" + std::to_string(rows.size() + 1) + ";D0\r\n";
  if (!corner.empty()) {
    text += "C;X0;Y0;K\"" + corner + "\"\r\n";
  }
  for (std::size_t c = 0; c < names.size(); ++c) {
    text += "C;X" + std::to_string(c + 1) + (c == 0 ? ";Y1" : "") + ";K\"" + names[c] + "\"\r\n";
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // The row number goes on the first cell written, which need not be column 1: the first row
    // {"", "a", "b"} gives X2;Y2 for "a" and just X3 for "b".
    bool first = true;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c].empty()) {
        continue;
      }
      text += "C;X" + std::to_string(c + 1) + (first ? ";Y" + std::to_string(r + 2) : std::string()) + ";K\"" +
              rows[r][c] + "\"\r\n";
      first = false;
    }
  }
  return text + "E\r\n";
}

std::vector<std::uint8_t> objectModFile(const std::vector<ObjectChanges>& standard,
                                        const std::vector<ObjectChanges>& custom, bool ability, std::uint32_t version) {
  if (version >= 3) {
    const auto inOneSet = [](const std::vector<ObjectChanges>& objects) {
      std::vector<ObjectSets> out;
      for (const ObjectChanges& object : objects) {
        out.push_back({object.baseId, object.newId, {{0, object.changes}}});
      }
      return out;
    };
    return objectModFileWithSets(inOneSet(standard), inOneSet(custom), ability, version);
  }
  ModWriter out;
  out.u32(version);
  out.table(standard, ability);
  out.table(custom, ability);
  return out.bytes;
}

std::vector<std::uint8_t> objectModFileWithSets(const std::vector<ObjectSets>& standard,
                                                const std::vector<ObjectSets>& custom, bool ability,
                                                std::uint32_t version) {
  ModWriter out;
  out.u32(version);
  out.table(standard, ability);
  out.table(custom, ability);
  return out.bytes;
}

std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace tessa::test
