// The names a screen reader speaks for controls whose text does not say what
// they are: blank buttons, edit boxes, song lists and the icon. UTF-8, in
// Japanese like the rest of the interface. Controls with text of their own
// (labels, buttons with a caption) are named by it and are not listed.
#pragma once

// The name of control `controlId` of dialog `dialogId`, or nullptr. A static
// without an id is looked up by the resource it shows (`resourceId`, the icon
// of an SS_ICON static).
const char* FindAccessibleName(unsigned dialogId, int controlId, unsigned resourceId = 0);
