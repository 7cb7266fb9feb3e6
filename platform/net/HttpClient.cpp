// Placeholder until the HTTP layer lands.
#include "platform/net/HttpClient.h"
