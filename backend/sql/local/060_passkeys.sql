-- Passkeys of the authentication service and the challenges of its WebAuthn ceremonies.
-- Only the server reads these tables; no API role gets a grant on them.

create table auth.passkeys (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  credential_id bytea not null unique,
  -- The uncompressed P-256 point (0x04 || x || y) of the ES256 key.
  public_key bytea not null,
  sign_count bigint not null default 0,
  aaguid bytea,
  friendly_name text,
  created_at timestamptz not null default now(),
  last_used_at timestamptz
);
create index passkeys_user_id_idx on auth.passkeys (user_id);

-- Each challenge serves one verification attempt and is kept only as a hash.
create table auth.webauthn_challenges (
  id uuid primary key default gen_random_uuid(),
  kind text not null check (kind in ('registration', 'authentication')),
  user_id uuid references auth.users (id) on delete cascade,
  challenge_hash text not null,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null
);
create index webauthn_challenges_expires_at_idx on auth.webauthn_challenges (expires_at);
