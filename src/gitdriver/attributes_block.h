// The lines `tarnel install` adds to a git attributes file: one block between
// two comment lines, each line inside naming one kind of XML file for the
// driver. The markers let `tarnel uninstall` take out exactly those lines,
// whatever the user keeps around them (or has since written inside).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel::gitdriver {

// The file names the driver is registered for: the XML kinds people keep in
// git. Qt's *.ts is left out while a TypeScript file under that name could
// come to the driver.
const std::vector<std::string>& XmlPatterns();

// WithDriverAttributes is text with the block present exactly once and up to
// date: an existing block is rewritten where it stands, otherwise the block
// is appended (after a line end, if the text lacks its last one).
std::string WithDriverAttributes(std::string_view text);

// WithoutDriverAttributes is text without the block: its two markers and
// every "<pattern> merge=tarnel" line between them go; other lines found
// between them stay where they were. A begin marker without its end takes
// only the driver lines that directly follow it.
std::string WithoutDriverAttributes(std::string_view text);

}  // namespace tarnel::gitdriver
