// What a stretch of text does to the state table, for every state it may start in.

#include "STLTable.h"

namespace STLTable {

Outcomes summarise(const char* begin, const char* end)
{
    Outcomes all;
    for (int s = 0; s < StateCount; ++s)
        all[s] = {State(s), true, false, 0};
    forEachKeywordLine(begin, end, [&all](const char*, const char*, unsigned found) {
        bool alive = false;
        for (Outcome& outcome : all) {
            if (!outcome.ok)
                continue;
            const Action action = actionFor(outcome.exit, found);
            if (action == Action::Fail) {
                outcome.ok = false;
                continue;
            }
            outcome.acts = outcome.acts || action != Action::Ignore;
            outcome.facets += action == Action::Close;
            outcome.exit = nextState(outcome.exit, action);
            alive = true;
        }
        return alive;
    });
    return all;
}

}  // namespace STLTable
