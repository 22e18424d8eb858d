-- The relay's one-time pairing codes. Only a digest of each code is kept, so
-- reading the table does not hand out usable codes.
create schema if not exists relay;
revoke all on schema relay from public;

create table relay.pairing_codes (
  code_hash bytea primary key,
  server_id uuid not null default gen_random_uuid(),
  publishable_key text not null,
  label text,
  -- Test administration may fix the tunnel address the answer names; normally it is built from the relay's own address.
  tunnel_url text,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null,
  redeemed_at timestamptz
);
