// The window kinds have no code of their own yet; this unit carries their meta-objects.
#include "client/papers/PreviewForms.h"
