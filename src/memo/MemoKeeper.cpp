/*
 * Registers a factory under Caption::MemoPad that makes a Memo widget owned by the given parent.
 */
#include "memo/MemoKeeper.h"

#include "app/Cues.h"
#include "app/Keepers.h"
#include "memo/Memo.h"

namespace zarn {

void registerMemoKeeper()
{
    registerKeeper(Caption::MemoPad, [](QWidget* parent) { return new Memo(parent); });
}

} // namespace zarn
