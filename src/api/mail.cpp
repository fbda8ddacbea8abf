/*
 * Queues mail as database rows and delivers them from one background thread. Enqueuing joins the
 * caller's transaction and wakes the thread after commit; the thread then reads a batch of unsent
 * rows, hands each to libcurl and records the outcome. It also wakes after 30 idle seconds, which
 * is how failed mail gets retried. Without an SMTP URL nothing is sent and the rows stay unsent.
 */
#include "api/mail.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <cstring>

#include "api/clock_stamp.h"
#include "api/records.h"

namespace harvella::api {
namespace {

struct Payload {
  std::string data;
  size_t pos = 0;
};

// libcurl calls this until it returns 0, the end of the message. pos never passes the data's size,
// so the subtraction cannot wrap: 100 bytes read through a 64-byte buffer come out as 64, 36, then
// 0.
size_t readPayload(char* buf, size_t size, size_t n, void* user) {
  auto* p = static_cast<Payload*>(user);
  const size_t len = std::min(size * n, p->data.size() - p->pos);
  std::memcpy(buf, p->data.data() + p->pos, len);
  p->pos += len;
  return len;
}

std::string env(const char* name) {
  // getenv gives null for an unset name, which a std::string cannot be built from.
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Header values must not carry line breaks (no header injection).
std::string oneLine(std::string s) {
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

}  // namespace

MailSettings Mailer::fromEnvironment() {
  MailSettings s;
  s.smtpUrl = env("HARVELLA_SMTP_URL");
  s.username = env("HARVELLA_SMTP_USER");
  s.password = env("HARVELLA_SMTP_PASSWORD");
  if (auto f = env("HARVELLA_MAIL_FROM"); !f.empty()) s.from = f;
  return s;
}

Mailer::Mailer(Db& db, MailSettings settings) : db_(db), settings_(std::move(settings)) {}

Mailer::~Mailer() {
  stop_ = true;
  cv_.notify_all();
  // Destroying a std::thread that is still joinable ends the process, so wait here; a flush in
  // progress finishes first.
  if (worker_.joinable()) worker_.join();
}

void Mailer::enqueue(Records& r, const std::string& to, const std::string& subject,
                     const std::string& body) {
  r.tx().execute(
      "INSERT INTO mail_outbox (id, to_email, subject, body, created_at) VALUES (?, ?, ?, ?, ?)",
      {newId(), to, subject, body, stampNow()});
  // Woken any earlier, the sender could look before the row is visible to it.
  r.tx().afterCommit([this] { cv_.notify_all(); });
}

void Mailer::start() {
  if (!sends() || worker_.joinable()) return;
  worker_ = std::thread([this] {
    while (!stop_) {
      try {
        flush();
      } catch (const std::exception& e) {
        spdlog::warn("mail sender: {}", e.what());
      }
      std::unique_lock lk(mu_);
      // There is no predicate because an early wake only costs one more look at the table.
      cv_.wait_for(lk, std::chrono::seconds(30));
    }
  });
}

void Mailer::flush() {
  if (!sends()) return;
  std::vector<Row> pending;
  // The batch is read in a transaction of its own and sent after that ends, so a slow mail server
  // holds no transaction open.
  db_.readOnly("mail_outbox.list", [&](Records& r) {
    pending = r.tx().query(
        "SELECT id, to_email, subject, body FROM mail_outbox WHERE sent_at IS NULL AND attempts "
        "< 5 ORDER BY created_at LIMIT 50");
  });
  for (const auto& m : pending) {
    std::string error;
    const bool ok = send(text(m, 1), text(m, 2), text(m, 3), error);
    // One transaction per mail keeps the earlier outcomes when a later one fails. After five
    // failed attempts the row is no longer selected.
    db_.transact("mail_outbox.update", [&](Records& r) {
      if (ok) {
        // Sent mail may hold a sign-in link: do not keep it.
        r.tx().execute("UPDATE mail_outbox SET sent_at = ?, body = '(sent)' WHERE id = ?",
                       {stampNow(), text(m, 0)});
      } else {
        r.tx().execute(
            "UPDATE mail_outbox SET attempts = attempts + 1, last_error = ? WHERE id = ?",
            {error, text(m, 0)});
      }
    });
    if (!ok) spdlog::warn("mail to {} not sent: {}", text(m, 1), error);
  }
}

bool Mailer::send(const std::string& to, const std::string& subject, const std::string& body,
                  std::string& error) {
  CURL* c = curl_easy_init();
  if (!c) {
    error = "curl unavailable";
    return false;
  }
  Payload p;
  p.data = "From: " + oneLine(settings_.from) + "\r\nTo: " + oneLine(to) +
           "\r\nSubject: " + oneLine(subject) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
  // The envelope recipient, which decides delivery; the To header above is only text for the
  // reader. The list must live until the transfer ends.
  curl_slist* rcpt = curl_slist_append(nullptr, to.c_str());
  curl_easy_setopt(c, CURLOPT_URL, settings_.smtpUrl.c_str());
  if (!settings_.username.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, settings_.username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, settings_.from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, readPayload);
  curl_easy_setopt(c, CURLOPT_READDATA, &p);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK) error = curl_easy_strerror(rc);
  return rc == CURLE_OK;
}

// Sent mail shows "(sent)" as its body, and sent_at is null while a mail is unsent.
std::vector<Json> Mailer::recent(int limit) {
  std::vector<Json> out;
  db_.readOnly("mail_outbox.list", [&](Records& r) {
    for (const auto& m : r.tx().query(
             "SELECT to_email, subject, body, created_at, sent_at, last_error FROM mail_outbox "
             "ORDER BY created_at DESC LIMIT ?",
             {limit}))
      out.push_back({{"to", text(m, 0)},
                     {"subject", text(m, 1)},
                     {"body", text(m, 2)},
                     {"created_at", text(m, 3)},
                     {"sent_at", m[4] ? Json(*m[4]) : Json()},
                     {"last_error", m[5] ? Json(*m[5]) : Json()}});
  });
  return out;
}

}  // namespace harvella::api
