/*
 * Wraps a running Outlook application and its "MAPI" name space, answering the engine's questions
 * about folders, version and language from them.
 */
#include "engine/control/OutlookConnection.h"

namespace tov {

OutlookConnection::OutlookConnection(ol::Application application)
    : application_(std::make_shared<OutlookApplicationObject>(application)),
      ns_(application.GetNamespace("MAPI")) {}

std::vector<std::string> OutlookConnection::TopLevelFolderNames() const {
  std::vector<std::string> names;
  const ol::Folders folders = ns_.Folders();
  // Outlook collections count from 1: three folders are items 1, 2 and 3.
  for (int32_t i = 1; i <= folders.Count(); ++i) names.push_back(folders.Item(i).Name());
  return names;
}

std::string OutlookConnection::Version() const { return application_->application.Version(); }

int32_t OutlookConnection::UiLanguageId() const {
  return application_->application.UiLanguageID();
}

}  // namespace tov
