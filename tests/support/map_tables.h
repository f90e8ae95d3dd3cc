// Map data tables made on the fly for tests: SLK spreadsheets and object
// modification files, as a map or the game's archives hold them.
#ifndef TESSA_TESTS_SUPPORT_MAP_TABLES_H
#define TESSA_TESTS_SUPPORT_MAP_TABLES_H

#include <cstdint>
#include <string>
#include <vector>

namespace tessa::test {

/// An SLK table: the column names in row 1, then one row per entry of
/// `rows` (empty texts leave their cell out), and the corner cell (column 0,
/// row 0) when `corner` is not empty. Lines end with CR LF.
std::string slkText(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& rows,
                    const std::string& corner = {});

/// One change of an object: a field code, a value type (0 integer, 1 and 2
/// real, 3 text; numbers are stored as 42) and the end mark, where
/// "<new>" stands for the object's new id.
struct ObjectChange {
  std::string code;
  std::uint32_t type = 3;
  std::string text;
  std::string mark = "<new>";
};

/// The changes of one object; an empty new id is written as four zero bytes
/// (a changed standard object).
struct ObjectChanges {
  std::string baseId;
  std::string newId;
  std::vector<ObjectChange> changes;
};

/// An object modification file: version, the changed standard objects, the
/// added objects, laid out as the version says: versions 1 and 2 alike,
/// from version 3 on each object's changes in one set of flag 0.
/// Ability-like files (abilities, upgrades, doodads) carry a level and a
/// data field per change.
std::vector<std::uint8_t> objectModFile(const std::vector<ObjectChanges>& standard,
                                        const std::vector<ObjectChanges>& custom, bool ability = false,
                                        std::uint32_t version = 1);

/// One set of an object's changes (version 3 on): its flag and changes.
struct ObjectChangeSet {
  std::uint32_t flag = 0;
  std::vector<ObjectChange> changes;
};

/// The changes of one object in sets, as files of version 3 on hold them.
struct ObjectSets {
  std::string baseId;
  std::string newId;
  std::vector<ObjectChangeSet> sets;
};

/// An object modification file in the layout of version 3, with the sets
/// given (any number, none too); `version` is the number written.
std::vector<std::uint8_t> objectModFileWithSets(const std::vector<ObjectSets>& standard,
                                                const std::vector<ObjectSets>& custom, bool ability = false,
                                                std::uint32_t version = 3);

/// The bytes as a text, for archives and readers that take one.
std::string asText(const std::vector<std::uint8_t>& bytes);

}  // namespace tessa::test

#endif  // TESSA_TESTS_SUPPORT_MAP_TABLES_H
