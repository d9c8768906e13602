#pragma once
// The port-mapping shell runs its modal dialogs through the programs' one seam.
#include "common/ui/ModalRunner.h"

namespace qvporthub {

using qvui::CScopedModalRunner;
using qvui::ModalRunner;
using qvui::RunModal;
using qvui::SetModalRunner;

} // namespace qvporthub
