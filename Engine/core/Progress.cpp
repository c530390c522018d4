/*
 * Passes loading progress to whatever hooks the host has set and finds the texts to show.
 */
#include "Engine/core/Progress.h"

#include "Engine/core/TxtSet.h"

std::function<void(const String& text, int32_t steps)> gProgressBegin;
std::function<void(int32_t position)> gProgressStep;

void ProgressBegin(const String& text, int32_t steps) {
    // Calling an empty std::function would throw, so an unset hook is skipped.
    if (gProgressBegin)
        gProgressBegin(text, steps);
}

void ProgressStep(int32_t position) {
    if (gProgressStep)
        gProgressStep(position);
}

String ProgressText(const char16_t* id) {
    const CTxtSet* texts = CTxtSet::Instance();
    return String(texts ? texts->GetText(WString(id)) : WString(id));
}
