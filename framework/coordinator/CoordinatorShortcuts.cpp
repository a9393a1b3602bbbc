#include "coordinator/CoordinatorShortcuts.h"

#include "coordinator/DictationCoordinator.h"

namespace tessvale {

bool isHandsFreeActive(const std::optional<DictationTriggerMode>& triggerMode, DictationPhase phase)
{
    return triggerMode == DictationTriggerMode::handsFree
        && (phase == DictationPhase::recording || phase == DictationPhase::starting);
}

CoordinatorShortcutHandlers shortcutHandlers(DictationCoordinator& coordinator)
{
    DictationCoordinator* c = &coordinator;
    CoordinatorShortcutHandlers handlers;
    handlers.action = [c](DictationShortcutAction action, MonotonicTime pressedAt) {
        switch (action) {
        case DictationShortcutAction::startPushToTalk:
            c->startPushToTalk(pressedAt);
            return;
        case DictationShortcutAction::stopPushToTalk:
            c->stopPushToTalk();
            return;
        case DictationShortcutAction::toggleHandsFree:
            c->toggleHandsFree(pressedAt);
            return;
        }
    };
    handlers.error = [c](const std::optional<QString>& text) { c->updateShortcutError(text); };
    handlers.isHandsFreeActive = [c] { return isHandsFreeActive(c->triggerMode(), c->phase()); };
    return handlers;
}

} // namespace tessvale
