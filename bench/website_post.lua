-- wrk script: POSTs the text in PASTE_TEXT_FILE to the path in PASTE_PATH and counts the answers
-- by status; stops each thread after PASTE_LIMIT answers when that is set.
local text_file = assert(io.open(os.getenv("PASTE_TEXT_FILE"), "rb"))
local text = text_file:read("*a")
text_file:close()
wrk.method = "POST"
wrk.path = os.getenv("PASTE_PATH")
wrk.body = text
wrk.headers["Content-Type"] = "text/plain; charset=utf-8"
local limit = tonumber(os.getenv("PASTE_LIMIT") or "0")

local threads = {}
function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  answered = 0
  acknowledged = 0
  refused = 0
end

function response(status, headers, body)
  answered = answered + 1
  if status == 200 or status == 201 then
    acknowledged = acknowledged + 1
  else
    refused = refused + 1
  end
  if limit > 0 and answered >= limit then
    wrk.thread:stop()
  end
end

function done(summary, latency, requests)
  local acknowledged_total, refused_total = 0, 0
  for _, thread in ipairs(threads) do
    acknowledged_total = acknowledged_total + thread:get("acknowledged")
    refused_total = refused_total + thread:get("refused")
  end
  io.write(string.format("answers: %d acknowledged, %d refused, %d socket errors\n",
    acknowledged_total, refused_total,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
