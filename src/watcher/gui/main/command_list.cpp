#include "watcher/gui/main/command_list.h"

#include "foundation/lang.h"
#include "foundation/str_util.h"

namespace tessa::watch::gui {

std::vector<std::string> commandListLines(const TDataGroup& commands) {
  std::vector<std::string> lines;
  std::string names;
  std::string help;
  bool open = false;
  for (const TDataGroup::Entry& entry : commands.entries()) {
    if (entry.element == nullptr) continue;
    if (sameTextIgnoringCase(entry.name, entry.element->name())) {
      if (open) lines.push_back(LeadChar(names, kCommandNameWidth, ' ') + " : " + help);
      names = "/" + entry.name;
      help = entry.element->helpText();
      open = true;
    } else if (open) {
      names += " /" + entry.name;
    } else {
      // An alias listed before its command: it still gets a line.
      names = "/" + entry.name;
      help = entry.element->helpText();
      open = true;
    }
  }
  if (open) lines.push_back(LeadChar(names, kLastCommandNameWidth, ' ') + " : " + help);
  return lines;
}

}  // namespace tessa::watch::gui
