#pragma once

// Puts the material lists (tiles 1 to 3), the reading page (tile 6) and the platform page
// form into the main window's seams (other tiles keep the forms set before), and opens the
// lists' items in the paper window.
void installMaterialFlow();
