#include "Shell/LanguageSettingListener.h"

#include "Shell/AppSettings.h"
#include "Utils/PropertyKeys.h"

void LanguageSettingListener::GetLanguage(std::string& language)
{
    // Asked from any thread: the settings' own reader guards against a closing settings
    // object.
    language = AppSettings::ReadString(PropertyKeys::Language, "<nonexist>").toStdString();
}
