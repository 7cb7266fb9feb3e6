#pragma once

// Puts the test records (tile 4), the wrong-question book (tile 5), the ability analysis
// (tile 7), the questions form (tile 8) and the to-do summary into the main window's seams
// (other tiles keep the forms set before), and lets the to-do summary open the lists.
void installReviewFlow();
