-- The relay's chat beyond two people: rooms of every kind (direct, group, the company's notice
-- board), their members, messages with attachments, and the board's read confirmations.
-- The chat session remembers the sign-in it came from, so every request is checked against the
-- member's rights on that sign-in's device when it arrives.
alter table relay.chat_login_tokens add column session_id text not null default '';
alter table relay.chat_sessions add column session_id text not null default '';

create table relay.chat_rooms (
  id text primary key check (char_length(id) between 1 and 120),
  company_id uuid not null,
  kind text not null check (kind in ('direct', 'group', 'board')),
  name text not null default '' check (char_length(name) <= 80),
  created_by uuid,
  created_at timestamptz not null default now()
);
create index chat_rooms_company_idx on relay.chat_rooms (company_id);

create table relay.chat_room_members (
  room_id text not null references relay.chat_rooms (id) on delete cascade,
  user_id uuid not null,
  -- "Elimina chat" for this member alone: the room leaves their list until it is opened again or
  -- a new message arrives, and messages up to this id stay out of their copy.
  hidden boolean not null default false,
  hidden_up_to bigint not null default 0,
  read_up_to bigint not null default 0,
  primary key (room_id, user_id)
);
create index chat_room_members_user_idx on relay.chat_room_members (user_id, room_id);

create table relay.chat_room_messages (
  id bigserial primary key,
  company_id uuid not null,
  room_id text not null references relay.chat_rooms (id) on delete cascade,
  sender uuid not null,
  body text not null check (char_length(body) <= 16000),
  -- [{"id", "name", "mime"}] of relay.chat_attachments rows.
  files jsonb not null default '[]'::jsonb check (jsonb_typeof(files) = 'array'),
  -- The sender's own id for the message, so a send repeated after a lost answer is stored once.
  transaction_id text not null check (char_length(transaction_id) between 1 and 200),
  created_at timestamptz not null default now(),
  unique (sender, transaction_id)
);
create index chat_room_messages_room_idx on relay.chat_room_messages (room_id, id);

-- A file uploaded by a member (its bytes in the relay's data folder, named by the id); it
-- belongs to a room once a message carries it.
create table relay.chat_attachments (
  id bigserial primary key,
  company_id uuid not null,
  uploader uuid not null,
  room_id text references relay.chat_rooms (id) on delete cascade,
  name text not null check (char_length(name) between 1 and 180),
  mime text not null check (char_length(mime) between 1 and 100),
  size bigint not null check (size between 1 and 52428800),
  created_at timestamptz not null default now()
);
create index chat_attachments_room_idx on relay.chat_attachments (room_id);

create table relay.chat_board_acks (
  message_id bigint not null references relay.chat_room_messages (id) on delete cascade,
  user_id uuid not null,
  acked_at timestamptz not null default now(),
  primary key (message_id, user_id)
);

-- Conversations of two kept from the earlier chat, then its table goes.
insert into relay.chat_rooms (id, company_id, kind)
select distinct 'dm_' || replace(company_id::text, '-', '') || '_' || replace(user_a::text, '-', '') || '_'
       || replace(user_b::text, '-', ''), company_id, 'direct'
from relay.chat_messages;
insert into relay.chat_room_members (room_id, user_id)
select distinct 'dm_' || replace(company_id::text, '-', '') || '_' || replace(user_a::text, '-', '') || '_'
       || replace(user_b::text, '-', ''), u
from relay.chat_messages, unnest(array[user_a, user_b]) as u;
insert into relay.chat_room_messages (company_id, room_id, sender, body, transaction_id, created_at)
select company_id, 'dm_' || replace(company_id::text, '-', '') || '_' || replace(user_a::text, '-', '') || '_'
       || replace(user_b::text, '-', ''), sender, body, transaction_id, created_at
from relay.chat_messages order by id;
drop table relay.chat_messages;
