#pragma once

// Puts the sign-in dialog into the main window's sign-in flow (its login-dialog seam). Call
// it before the main window is built.
void installSignInFlow();
