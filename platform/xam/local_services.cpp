#include "platform/xam/local_services.h"

#include <algorithm>


#include "platform/xam/profile_file.h"
#include "platform/xam/xam_constants.h"
#include "platform/xam/xam_log.h"
#include "rex/base/settings.h"
#include "rex/ui/message_box.h"

namespace platform::xam {

void PresenterDialogs::Open(const MessageBoxContent& content) {
  Close();
  presenter_ = fixed_ != nullptr ? fixed_ : rex::ui::CurrentMessageBoxPresenter();
  if (presenter_ == nullptr) {
    FirstButtonDialogs().Open(content);
    answered_at_once_ = true;
    return;
  }
  rex::ui::MessageBoxRequest r;
  r.title = content.title;
  r.text = content.text;
  r.buttons = content.buttons;
  r.focus = content.focus;
  r.error_icon = content.style == kMessageBoxErrorIcon;
  ticket_ = presenter_->Post(std::move(r));
}

std::optional<MessageBoxAnswer> PresenterDialogs::Poll() {
  if (answered_at_once_) {
    answered_at_once_ = false;
    return MessageBoxAnswer{};
  }
  if (presenter_ == nullptr || ticket_ == 0) return std::nullopt;
  std::optional<int32_t> a = presenter_->Take(ticket_);
  if (!a) return std::nullopt;
  ticket_ = 0;
  if (*a < 0) return MessageBoxAnswer{true, 0};
  return MessageBoxAnswer{false, static_cast<uint32_t>(*a)};
}

void PresenterDialogs::Close() {
  if (presenter_ != nullptr && ticket_ != 0) presenter_->Withdraw(ticket_);
  ticket_ = 0;
  answered_at_once_ = false;
}

namespace {

// The local stand-in: the player's profile settings and awards kept in the user folder.
class LocalServices final : public SystemServices {
 public:
  LocalServices(ServicesConfig config, std::unique_ptr<Users> users, std::unique_ptr<DialogBacking> dialogs,
                std::string user_root)
      : SystemServices(config, std::move(users), std::move(dialogs)), root_(std::move(user_root)) {}

  // The Live listener learns at once that the network link is up and, on Live, that the Live
  // connection is established; nothing else is ever posted to it here.
  uint32_t OpenNotificationListener(uint64_t area_mask) override {
    const uint32_t handle = SystemServices::OpenNotificationListener(area_mask);
    if (handle != 0 && (area_mask & NotificationAreaBit(kNotifyNetworkLink)) != 0) {
      PostNotification(kNotifyNetworkLink, 1);
      if (config().live) PostNotification(kNotifyLiveConnection, kLiveConnectionEstablished);
    }
    return handle;
  }

  uint32_t SetUserContextValue(uint32_t user, uint32_t id, uint32_t value) override {
    rex::log::Debug(kXam, "user {} context {:#x} = {}", user, id, value);
    return SystemServices::SetUserContextValue(user, id, value);
  }

 protected:
  // User 0 is the player of the user folder; its settings live in `profile/settings`, and an id
  // asked for the first time is written there with its default.
  std::map<uint32_t, UserProperty> ProfileSettingsOf(uint32_t user, const std::vector<uint32_t>& ids) override {
    if (user != 0 || root_.empty()) return SystemServices::ProfileSettingsOf(user, ids);
    if (!settings_loaded_) {
      settings_ = ReadSettings();
      settings_loaded_ = true;
    }
    bool added = false;
    for (uint32_t id : ids) {
      if (settings_.count(id) != 0) continue;
      settings_[id] = UserProperty{id, kDefaultProfileSettingType, kDefaultProfileSettingValue, {}};
      added = true;
    }
    if (added || settings_damaged_) {
      settings_damaged_ = false;
      Write(SettingsPath(), EncodeSettingsFile(settings_), "profile settings");
    }
    return settings_;
  }

  // User 0's awards are the profile's award records (`profile/awards`) of its XUID, with the ones
  // kept in memory.
  std::set<uint32_t> EarnedAwards(uint32_t user) override {
    std::set<uint32_t> earned = SystemServices::EarnedAwards(user);
    if (user != 0 || root_.empty()) return earned;
    bool damaged = false;
    const uint64_t xuid = users().Xuid(user);
    for (const HeldAward& a : ReadAwards(&damaged))
      if (a.xuid == xuid) earned.insert(a.award_id);
    return earned;
  }

  // Each award new to its profile is added to `profile/awards` and logged once.
  RequestOutcome StoreAwards(const std::vector<AwardGrant>& grants) override {
    SystemServices::StoreAwards(grants);
    if (root_.empty()) return RequestOutcome{};
    bool damaged = false;
    std::vector<HeldAward> held = ReadAwards(&damaged);
    bool added = false;
    for (const AwardGrant& g : grants) {
      const HeldAward a{g.xuid, g.award_id};
      if (a.xuid == 0 || std::find(held.begin(), held.end(), a) != held.end()) continue;
      if (held.size() >= kMaxStoredAwards) {
        rex::log::Warning(kXam, "the award file holds {} awards; award {} of user {} is not kept", held.size(),
                          g.award_id, g.user);
        continue;
      }
      held.push_back(a);
      added = true;
      rex::log::Info(kXam, "award {} written to the profile of user {} ({:#018x})", g.award_id, g.user, g.xuid);
    }
    if (!added && !damaged) return RequestOutcome{};
    if (!Write(AwardsPath(), EncodeAwardsFile(held), "awards")) {
      return RequestOutcome{kErrorFunctionFailed, HResultFromWin32(kErrorFunctionFailed), 0};
    }
    return RequestOutcome{};
  }

 private:
  std::string Folder() const { return root_ + "/profile"; }
  std::string SettingsPath() const { return Folder() + "/settings"; }
  std::string AwardsPath() const { return Folder() + "/awards"; }

  // A file that cannot be read as its kind is logged once and counts as empty (its next write
  // replaces it); a missing file is empty without a line.
  template <class Parsed, class Parse>
  Parsed ReadFile(const std::string& path, const char* what, Parse parse, bool* damaged) {
    auto file = ReadFileBounded(path, kProfileFileMaxSize);
    if (!file) {
      if (file.error().kind == rex::ErrorKind::kUnsupported) {
        // Not a regular file (a FIFO, a folder): set aside, so that the next write can put the
        // file in its place.
        SetAside(path, what, fmt::format("cannot be read ({})", file.error().message));
        *damaged = true;
      } else if (file.error().kind != rex::ErrorKind::kNotFound) {
        rex::log::Warning(kXam, "the {} cannot be read ({}); they start anew", what, file.error().message);
        *damaged = true;
      }
      return Parsed{};
    }
    auto parsed = parse(*file);
    if (parsed) return *parsed;
    rex::log::Warning(kXam, "the {} file {} is damaged ({}); it is replaced", what, path, parsed.error().message);
    *damaged = true;
    return Parsed{};
  }
  std::map<uint32_t, UserProperty> ReadSettings() {
    return ReadFile<std::map<uint32_t, UserProperty>>(SettingsPath(), "profile settings", ParseSettingsFile,
                                                      &settings_damaged_);
  }
  std::vector<HeldAward> ReadAwards(bool* damaged) {
    return ReadFile<std::vector<HeldAward>>(AwardsPath(), "awards", ParseAwardsFile, damaged);
  }
  bool Write(const std::string& path, const std::vector<uint8_t>& bytes, const char* what) {
    if (!MakePrivateFolders(Folder())) {
      rex::log::Error(kXam, "the user folder {} cannot be made; the {} are kept in memory only", Folder(), what);
      return false;
    }
    if (auto w = WriteFileAtomically(path, bytes); !w) {
      rex::log::Error(kXam, "{}; the {} are kept in memory only", w.error().message, what);
      return false;
    }
    return true;
  }

  std::string root_;
  std::map<uint32_t, UserProperty> settings_;
  bool settings_loaded_ = false;
  bool settings_damaged_ = false;
};

}  // namespace

std::unique_ptr<SystemServices> MakeLocalServices(const rex::SettingsRegistry* settings) {
  const ServicesConfig config = ConfigFromSettings(settings);
  const Identity identity = LoadOrCreateIdentity(settings != nullptr ? settings->UserRoot() : std::string());
  auto users = std::make_unique<Users>(settings, &identity);
  std::unique_ptr<DialogBacking> dialogs;
  if (config.auto_dialogs) {
    dialogs = std::make_unique<FirstButtonDialogs>();
  } else {
    dialogs = std::make_unique<PresenterDialogs>();
  }
  rex::log::Info(kXam, "local user 0 signed in as '{}' (XUID {:#018x}){}", users->Name(0), users->Xuid(0),
                 config.live ? ", on Live" : "");
  return std::make_unique<LocalServices>(config, std::move(users), std::move(dialogs),
                                         settings != nullptr ? settings->UserRoot() : std::string());
}

}  // namespace platform::xam
