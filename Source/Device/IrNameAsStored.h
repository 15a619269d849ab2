#pragma once

#include <string>

// `name` (UTF-8) as an IR slot stores and shows it: its first TW::kIrNameLength bytes,
// padded with spaces, each byte outside TW::kIrNameCharacters a space. The pedal takes no
// other characters, and the interface tells the user what became of a name with this.
std::string IrNameAsStored(std::string name);
