// A question the operator answers before something that cannot be undone.
#pragma once

// Shows the question in a modal dialog with "Ja" and "Nein" and waits for
// the answer. Only "Ja" is yes: "Nein", Return (it is the default button),
// Escape and the close box all answer no.
bool ask_yes(const char* question);
