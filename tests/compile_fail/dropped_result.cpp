// Must not compile: a result dropped without a word. The test passes when the compiler
// names the dropped Result.

#include "runtime/result.hpp"

runtime::Result<int> count();
runtime::Result<> save();

void drop_both()
{
    count();
    save();
}
