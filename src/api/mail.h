// Outgoing mail goes through an outbox table: written in the same transaction
// as what caused it, then sent by SMTP when configured, else kept for the
// administrator to read (`harvella admin outbox`).
#pragma once
#include <atomic>
#include <condition_variable>
#include <string>
#include <thread>

#include "api/db.h"

namespace harvella::api {

struct MailSettings {
  std::string smtpUrl;  // e.g. smtps://mail.example.com:465; empty = keep in outbox
  std::string username;
  std::string password;
  std::string from = "no-reply@localhost";
};

class Mailer {
 public:
  Mailer(Db& db, MailSettings settings);
  ~Mailer();
  void enqueue(Records& r, const std::string& to, const std::string& subject,
               const std::string& body);
  bool sends() const { return !settings_.smtpUrl.empty(); }
  // Sends what is pending (called by the background sender; tests call it).
  void flush();
  void start();  // background sender when SMTP is configured
  // Pending and recent mail, newest first (for the administrator).
  std::vector<Json> recent(int limit = 50);

  static MailSettings fromEnvironment();

 private:
  bool send(const std::string& to, const std::string& subject, const std::string& body,
            std::string& error);
  Db& db_;
  MailSettings settings_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread worker_;
};

}  // namespace harvella::api
