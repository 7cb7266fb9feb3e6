#include "client/papers/PreviewForms.h"
