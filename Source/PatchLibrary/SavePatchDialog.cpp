#include "PatchLibrary/SavePatchDialog.h"

#include <utility>

namespace
{
SavePatchDialog::Runner& runner()
{
    static SavePatchDialog::Runner sRunner;
    return sRunner;
}
} // namespace

void SavePatchDialog::SetRunner(Runner r)
{
    runner() = std::move(r);
}

bool SavePatchDialog::Run(int row)
{
    // A copy: the runner may install another while it runs.
    const auto run = runner();
    return run ? run(row) : false;
}
