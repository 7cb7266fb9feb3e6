#include "client/core/RemoteCommon.h"
