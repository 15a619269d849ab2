#pragma once

#include "Server/ConnectionListener.h"

#include <string>

// The interface's answer to the server connection's language question: the stored
// "language" setting, or "<nonexist>" when there is none. The interface language therefore
// counts as English exactly when the setting is "en". The main content is this listener.
class LanguageSettingListener : public ConnectionListener
{
public:
    void GetLanguage(std::string& language) override;
};
