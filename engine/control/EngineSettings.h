// The engine's own settings, read once from the settings key at start-up and
// kept for the run. Each field is named after its registry value; a fresh
// object holds False, 0 and empty until the start-up has read it.
#pragma once

#include <cstdint>
#include <string>

namespace tov {

struct EngineSettings {
  // Stores: only those of the inclusion list, else all but the excluded ones.
  bool IncludeTopLevelFlds = false;  // gbIncludeTopLevelFlds
  // The store used as the default store; empty for the profile's own.
  std::string UseTopLevelFolder;
  // An option password is set ("AdminPsw" holds more than blanks).
  bool AdminPswSet = false;
  bool NoLANautoReconnect = false;  // client-server modes only
  bool NoP2PautoReconnect = false;  // peer-to-peer only

  // Subject prefixes of received appointments and tasks.
  bool PrefixAppNew = false;
  bool PrefixAppUpd = false;
  bool PrefixTaskNew = false;
  bool PrefixTaskUpd = false;
  bool PrefixUseSetByMe = false;

  bool SyncPrivAppsBussy = false;
  bool SyncAppReminders = false;   // gbSyncAppReminders
  bool SyncAppRemChanges = false;  // gbSyncAppRemChanges; read only with SyncAppReminders
  bool SyncTaskReminders = false;
  bool NoTaskRemChanges = false;
  bool SyncCntReminders = false;
  bool SyncEmailReminders = false;
  int16_t NrHoursCompExpires = 0;

  // FTP server modes only. FtpWhenToConnect: 0 with every remote-data check,
  // 1 every FTPintervalMinutes, 2 on the user's command, 3 never.
  int32_t FtpWhenToConnect = 0;
  int32_t FTPintervalMinutes = 0;
  bool ShowFTPready = false;
  bool NoFTPautoReconnect = false;
  bool ZipFTPtransfer = false;  // the FTP zip option
  bool DontShowFTPerrors = false;
  bool NoFtpOnShutdown = false;

  bool CreateInDefFlds = false;
  bool ShareCategories = false;
  bool ShareProcessDeletes = false;
  bool CheckOnStart = false;

  bool SyncPrivateContacts = false;
  bool SyncPrivateAppointments = false;
  bool SyncPrivateTasks = false;
  bool SyncPrivateJournal = false;

  bool MarkMailUnread = false;
  bool SyncMailUnreadFlag = false;  // gbSyncMailUnread
  bool MarkContactUnread = false;
  bool MarkAppointmentUnread = false;
  bool MarkTaskUnread = false;
  bool DelDupEmails = false;
  bool SelMultipleFlds = false;

  // Questions before a received delete is carried out.
  bool AskFldDelConfirmation = false;
  bool AskAppDelConfirmation = false;
  bool AskCntDelConfirmation = false;
  bool AskTaskDelConfirmation = false;
  bool AskNoteDelConfirmation = false;
  bool AskJournalDelConfirmation = false;
  bool AskMailDelConfirmation = false;

  bool DelvsMove = false;
  bool UseTovimerCats = false;
  bool UseSyncFldSuffix = false;  // the indicator switch

  // Minutes between checks for changes on the other computers.
  int32_t SyncMinutes = 0;
  // Step intervals of the long jobs, in milliseconds.
  int32_t CompareInterval = 0;
  int32_t CreateCmpDataInterval = 0;
  int32_t CreateSyncDataInterval = 0;
  int32_t RemDataInterval = 0;
  int32_t DialogTimeOutMinutes = 0;
};

}  // namespace tov
