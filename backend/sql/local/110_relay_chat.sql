-- The relay's chat: single-use login tokens handed out to signed-in members, the chat
-- sessions they open, and the messages between two members of a company. Only digests
-- of tokens are kept, so reading the tables hands out nothing usable.
create table relay.chat_login_tokens (
  token_hash bytea primary key,
  company_id uuid not null,
  user_id uuid not null,
  chat_user_id text not null,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null,
  used_at timestamptz
);

create table relay.chat_sessions (
  token_hash bytea primary key,
  company_id uuid not null,
  user_id uuid not null,
  chat_user_id text not null,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null
);

-- A conversation is the pair of its two members, the lower id first.
create table relay.chat_messages (
  id bigserial primary key,
  company_id uuid not null,
  user_a uuid not null,
  user_b uuid not null,
  sender uuid not null,
  body text not null check (char_length(body) between 1 and 4000),
  -- The sender's own id for the message, so a send repeated after a lost answer is stored once.
  transaction_id text not null check (char_length(transaction_id) between 1 and 200),
  created_at timestamptz not null default now(),
  check (user_a < user_b),
  check (sender in (user_a, user_b)),
  unique (sender, transaction_id)
);
create index chat_messages_company_idx on relay.chat_messages (company_id, id);
