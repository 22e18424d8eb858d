-- What the local identify-hardware function answers for a scanned code. The recognition
-- service a hosted backend calls is out of reach here: each row is one stored answer, status
-- and body returned exactly as kept, so any answer shape can be played back by code.
create table local.hardware_catalogue (
  code text primary key check (length(code) between 1 and 512),
  status integer not null default 200 check (status between 100 and 599),
  content_type text not null default 'application/json',
  body text not null check (octet_length(body) <= 65536),
  created_at timestamptz not null default now()
);
revoke all on local.hardware_catalogue from public;
