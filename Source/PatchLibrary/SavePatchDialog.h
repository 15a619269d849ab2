#pragma once

#include <functional>

// The seam through which the device patch list offers unsaved edits for saving. The
// Save Changes dialog installs its runner here; the runner shows the dialog for the list's
// row modally and returns true when the edits were saved (OK), false otherwise. Without a
// runner no dialog can be shown, which counts as not saved. Message thread only.
namespace SavePatchDialog
{
using Runner = std::function<bool(int row)>;

void SetRunner(Runner runner);
// Runs the installed dialog for `row`; false when none is installed.
bool Run(int row);
} // namespace SavePatchDialog
