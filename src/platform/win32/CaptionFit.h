#pragma once

// Captions that fit their places at every dpi. The places scale with the screen's pixels per
// inch, but a font at the scaled height may draw wider than that, since glyphs are fitted to
// whole pixels: where a designed caption would run past its room, the form's font is made a
// pixel lower at a time until it fits, for every control alike.

class TControl;

// Makes the form's font as low as control's caption needs to be at most room pixels wide.
void FitCaption(TControl *control, int room);
