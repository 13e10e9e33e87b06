// KARNOVA.CFG: the text form of the settings table (the numbered entries on
// the first line, then the spec, editor, search and format lines, the day
// and month names) and Save settings, which writes it.
#pragma once

#include <functional>
#include <string>

#include "platform/machine.h"
#include "settings/settings.h"

namespace kv {

// Parses the configuration text into the settings (the file-reading part of
// the reader, after the file has been opened).
void parseConfiguration(const std::string& text, Settings& s);

// The exact text Save settings writes (lines end CR LF).
std::string formatConfiguration(const Settings& s);

// Save settings into the configuration file at path. popup(true) shows the
// "Saving..." pop-up, popup(false) closes it; unset means no pop-up.
using SavingPopup = std::function<void(bool show)>;
void saveSettings(kvp::Machine& m, Settings& s, const std::string& path, const SavingPopup& popup);

}  // namespace kv
