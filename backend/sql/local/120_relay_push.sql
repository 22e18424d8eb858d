-- The relay's push side: this device's registrations per company, user and installation,
-- the categories each one takes, and a queue per registration that a poll drains once.
-- Only a digest of each revocation token is kept.
create table relay.push_registrations (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null,
  user_id uuid not null,
  installation text not null check (char_length(installation) between 1 and 200),
  platform text not null check (char_length(platform) between 1 and 40),
  revocation_hash bytea not null,
  -- Category to bool; a category without an entry is on.
  categories jsonb not null default '{}'::jsonb,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null,
  unique (company_id, user_id, installation)
);
create index push_registrations_member_idx on relay.push_registrations (company_id, user_id);

create table relay.push_queue (
  id bigserial primary key,
  registration_id uuid not null references relay.push_registrations (id) on delete cascade,
  data jsonb not null,
  created_at timestamptz not null default now()
);
create index push_queue_registration_idx on relay.push_queue (registration_id, id);

-- Queues one message for every live registration of the given members in the company whose
-- choices leave the category on. Backend triggers call it; it returns how many were queued.
create function relay.enqueue_push(p_company_id uuid, p_user_ids uuid[], p_category text, p_data jsonb)
returns integer
language plpgsql
security definer
set search_path = relay, pg_temp
as $$
declare
  v_count integer;
begin
  insert into relay.push_queue (registration_id, data)
  select r.id, p_data
  from relay.push_registrations r
  where r.company_id = p_company_id
    and r.user_id = any (p_user_ids)
    and r.expires_at > now()
    and coalesce(r.categories ->> p_category, 'true') <> 'false';
  get diagnostics v_count = row_count;
  return v_count;
end
$$;
revoke all on function relay.enqueue_push(uuid, uuid[], text, jsonb) from public;

-- A chat message of the relay's chat server reaches the other member of its conversation.
create function relay.chat_message_push() returns trigger
language plpgsql
security definer
set search_path = relay, pg_temp
as $$
begin
  perform relay.enqueue_push(
    new.company_id,
    array[case when new.sender = new.user_a then new.user_b else new.user_a end],
    'communications',
    jsonb_build_object(
      'kind', 'company_communication',
      'companyId', new.company_id::text,
      'roomId', '!dm_' || replace(new.user_a::text, '-', '') || '_' || replace(new.user_b::text, '-', ''),
      'eventId', '$' || new.id::text));
  return null;
end
$$;
revoke all on function relay.chat_message_push() from public;
create trigger chat_messages_push after insert on relay.chat_messages
  for each row execute function relay.chat_message_push();
