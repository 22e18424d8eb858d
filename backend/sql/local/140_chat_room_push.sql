-- Chat and board messages reach the devices of the other members concerned: the other members of
-- a direct or group room, every other active member of the company for its notice board. The
-- rooms' table replaced the two-person one, whose trigger went with it.
create function relay.chat_room_message_push() returns trigger
language plpgsql
security definer
set search_path = relay, pg_temp
as $$
declare
  v_kind text;
  v_users uuid[];
begin
  select kind into v_kind from relay.chat_rooms where id = new.room_id;
  if v_kind = 'board' then
    select coalesce(array_agg(m.user_id), '{}') into v_users
    from public.company_members m
    where m.company_id = new.company_id and m.active and m.user_id <> new.sender;
  else
    select coalesce(array_agg(m.user_id), '{}') into v_users
    from relay.chat_room_members m
    where m.room_id = new.room_id and m.user_id <> new.sender;
  end if;
  if cardinality(v_users) > 0 then
    perform relay.enqueue_push(
      new.company_id,
      v_users,
      'communications',
      jsonb_build_object(
        'kind', 'company_communication',
        'companyId', new.company_id::text,
        'roomId', '!' || new.room_id,
        'eventId', '$' || new.id::text));
  end if;
  return null;
end
$$;
revoke all on function relay.chat_room_message_push() from public;
create trigger chat_room_messages_push after insert on relay.chat_room_messages
  for each row execute function relay.chat_room_message_push();
