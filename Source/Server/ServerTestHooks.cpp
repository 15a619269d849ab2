#include "Server/ServerConnection.h"

#if QUORVA_TEST_HOOKS
// The program never fills the model list; tests and the test build's effect page give it
// a record of their own. Nothing reads the list while a test adds to it: it is called
// before the pedal connects.
void AddServerModelForTests(ServerConnection& server, TWModel model)
{
    server.models.push_back(std::move(model));
}

void ClearServerModelsForTests(ServerConnection& server)
{
    server.models.clear();
}
#endif
