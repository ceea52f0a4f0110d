/*
 * Registers a module factory under Caption::MemoPad that makes a Memo widget owned by the given
 * parent.
 */
#include "memo/MemoModule.h"

#include "app/Cues.h"
#include "app/Modules.h"
#include "memo/Memo.h"

namespace zarn {

void registerMemoModule()
{
    registerModule(Caption::MemoPad, [](QWidget* parent) { return new Memo(parent); });
}

} // namespace zarn
