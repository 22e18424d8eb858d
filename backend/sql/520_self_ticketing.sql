-- Customer self-ticketing: contacts of a company's customers open tickets that the company's staff
-- handle. Clients reach nothing here directly: every read and write goes through the three
-- procedures below (and the invitation function), which decide who is staff and who a contact.

-- A customer's contact invited to the portal. The place stays reserved for 7 days from the last
-- invitation; the contact's account becomes active when it signs in with the invited address.
create table public.self_ticketing_accounts (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  customer_id uuid not null references public.customers (id) on delete cascade,
  email text not null check (email = lower(email) and char_length(email) between 3 and 320),
  status text not null default 'invited' check (status in ('invited', 'active', 'revoked')),
  invited_at timestamptz not null default now(),
  reserved_until timestamptz not null default now() + interval '7 days',
  sent_at timestamptz,
  invited_by uuid references auth.users (id) on delete set null,
  user_id uuid references auth.users (id) on delete set null,
  activated_at timestamptz,
  revoked_at timestamptz,
  created_at timestamptz not null default now(),
  unique (company_id, customer_id, email)
);
create index self_ticketing_accounts_user on public.self_ticketing_accounts (user_id) where status = 'active';
create index self_ticketing_accounts_email on public.self_ticketing_accounts (email) where status = 'invited';

-- The end of a customer's assistance contract as far as the portal is concerned.
create table public.self_ticketing_contract_ends (
  customer_id uuid primary key references public.customers (id) on delete cascade,
  company_id uuid not null references public.companies (id) on delete cascade,
  end_date date not null
);

-- Ticket numbers per company, taken under the row's lock in the creating transaction.
create table public.self_ticket_counters (
  company_id uuid primary key references public.companies (id) on delete cascade,
  last_number bigint not null default 0
);

create table public.self_tickets (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  customer_id uuid not null references public.customers (id) on delete cascade,
  number bigint not null,
  system_id uuid references public.systems (id) on delete set null,
  subject text not null check (char_length(subject) between 1 and 160),
  description text not null check (char_length(description) between 1 and 12000),
  status text not null default 'open' check (status in ('open', 'accepted', 'scheduled', 'working', 'closed')),
  opened_by uuid references auth.users (id) on delete set null,
  opened_at timestamptz not null default now(),
  closed_at timestamptz,
  assigned_to uuid references auth.users (id) on delete set null,
  intervention_id uuid references public.interventions (id) on delete set null,
  unique (company_id, number)
);
create index self_tickets_company_list on public.self_tickets (company_id, opened_at desc, number desc);
create index self_tickets_customer_list on public.self_tickets (customer_id, opened_at desc, number desc);
create index self_tickets_intervention on public.self_tickets (intervention_id) where intervention_id is not null;
create index self_tickets_opened_by on public.self_tickets (opened_by, opened_at);

create table public.self_ticket_history (
  id bigserial primary key,
  ticket_id uuid not null references public.self_tickets (id) on delete cascade,
  status text not null,
  changed_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create index self_ticket_history_ticket on public.self_ticket_history (ticket_id, created_at, id);

alter table public.self_ticketing_accounts enable row level security;
alter table public.self_ticketing_contract_ends enable row level security;
alter table public.self_ticket_counters enable row level security;
alter table public.self_tickets enable row level security;
alter table public.self_ticket_history enable row level security;
revoke all on public.self_ticketing_accounts, public.self_ticketing_contract_ends, public.self_ticket_counters,
  public.self_tickets, public.self_ticket_history from public, anon, authenticated;
grant all on public.self_ticketing_accounts, public.self_ticketing_contract_ends, public.self_ticket_counters,
  public.self_tickets, public.self_ticket_history to service_role;
revoke all on sequence public.self_ticket_history_id_seq from public, anon, authenticated;

-- A uuid member of a request's input, or null when absent, null or not a uuid.
create function public.self_ticketing_uuid(p_input jsonb, p_key text) returns uuid
language plpgsql immutable set search_path = public, pg_temp as $$
begin
  if jsonb_typeof(p_input -> p_key) <> 'string' then
    return null;
  end if;
  return (p_input ->> p_key)::uuid;
exception when invalid_text_representation then
  return null;
end
$$;
revoke all on function public.self_ticketing_uuid(jsonb, text) from public, anon, authenticated;

-- The name a customer reads under.
create function public.self_ticketing_customer_name(c public.customers) returns text
language sql stable set search_path = public, pg_temp as $$
  select case when c.customer_type = 'company'
              then coalesce(nullif(btrim(c.company_name), ''), 'Azienda senza nome')
              else coalesce(nullif(btrim(concat_ws(' ', nullif(btrim(c.first_name), ''), nullif(btrim(c.last_name), ''))), ''),
                            'Cliente senza nome') end
$$;
revoke all on function public.self_ticketing_customer_name(public.customers) from public, anon, authenticated;

-- Whether the customer may open tickets: an assistance contract whose end, when set, has not passed.
create function public.self_ticketing_contract_active(p_customer_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select exists (
    select 1 from public.customers c
    left join public.self_ticketing_contract_ends e on e.customer_id = c.id
    where c.id = p_customer_id and c.active and c.has_assistance_contract
      and (e.end_date is null or e.end_date >= current_date))
$$;
revoke all on function public.self_ticketing_contract_active(uuid) from public, anon, authenticated;

-- The caller's active account for a customer of a company: what a contact reaches.
create function public.self_ticketing_contact_account(p_company_id uuid, p_customer_id uuid) returns uuid
language sql stable security definer set search_path = public, pg_temp as $$
  select a.id from public.self_ticketing_accounts a
  where a.company_id = p_company_id and a.customer_id = p_customer_id
    and a.user_id = auth.uid() and a.status = 'active'
$$;
revoke all on function public.self_ticketing_contact_account(uuid, uuid) from public, anon, authenticated;

-- Owner or administrator with the accounts right: who manages contacts and contract ends.
create function public.self_ticketing_require_accounts(p_company_id uuid, p_customer_id uuid) returns void
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  if p_company_id is null or p_customer_id is null
     or not public.has_company_role(p_company_id, array['owner', 'admin'])
     or not public.member_feature_allowed(p_company_id, 'tickets.accounts')
     or not exists (select 1 from public.customers c where c.id = p_customer_id and c.company_id = p_company_id) then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
end
$$;
revoke all on function public.self_ticketing_require_accounts(uuid, uuid) from public, anon, authenticated;

-- A status stamp of a ticket: a history row and the closing time.
create function public.self_ticket_set_status(p_ticket_id uuid, p_status text, p_assigned uuid) returns void
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_old text;
begin
  select t.status into v_old from public.self_tickets t where t.id = p_ticket_id for update;
  update public.self_tickets t set
    status = p_status,
    assigned_to = p_assigned,
    closed_at = case when p_status = 'closed' then coalesce(t.closed_at, now()) else null end
  where t.id = p_ticket_id;
  if v_old is distinct from p_status then
    insert into public.self_ticket_history (ticket_id, status, changed_by) values (p_ticket_id, p_status, auth.uid());
  end if;
end
$$;
revoke all on function public.self_ticket_set_status(uuid, text, uuid) from public, anon, authenticated;

-- The ticket as the desk reads it.
create function public.self_ticket_json(t public.self_tickets) returns jsonb
language sql stable set search_path = public, pg_temp as $$
  select jsonb_build_object('id', t.id, 'number', t.number, 'subject', t.subject, 'description', t.description,
                            'status', t.status, 'opened_at', t.opened_at, 'closed_at', t.closed_at,
                            'assigned_to', t.assigned_to, 'intervention_id', t.intervention_id)
$$;
revoke all on function public.self_ticket_json(public.self_tickets) from public, anon, authenticated;

-- Every read and write of the desk and of the accounts page. Staff are members of companyId
-- (device approval included) with "tickets.view"; contacts reach only the scopes of their own
-- active accounts. Refusals carry a code the client maps, else 42501.
create function public.self_ticketing(action text, input jsonb) returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  v_action text := self_ticketing.action;
  v_input jsonb := coalesce(self_ticketing.input, '{}'::jsonb);
  v_company uuid := public.self_ticketing_uuid(coalesce(self_ticketing.input, '{}'::jsonb), 'companyId');
  v_customer uuid := public.self_ticketing_uuid(coalesce(self_ticketing.input, '{}'::jsonb), 'customerId');
  v_staff boolean := false;
  v_account uuid;
  v_email text;
  v_ticket public.self_tickets;
  v_number bigint;
  v_system uuid;
  v_subject text;
  v_description text;
  v_status text;
  v_assigned uuid;
  v_end date;
  v_result jsonb;
begin
  if v_uid is null then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;

  if v_action = 'portal' then
    -- The invitations still reserved for the caller's confirmed address become its accounts.
    select lower(u.email) into v_email from auth.users u where u.id = v_uid and u.email_confirmed_at is not null;
    if v_email is not null then
      update public.self_ticketing_accounts a set status = 'active', user_id = v_uid, activated_at = now()
      where a.email = v_email and a.status = 'invited' and a.reserved_until >= now();
    end if;
    select coalesce(jsonb_agg(jsonb_build_object(
             'companyId', a.company_id, 'customerId', a.customer_id, 'companyName', co.name,
             'customerName', public.self_ticketing_customer_name(c),
             'canOpen', public.self_ticketing_contract_active(a.customer_id))
           order by co.name, a.customer_id), '[]'::jsonb)
      into v_result
    from public.self_ticketing_accounts a
    join public.companies co on co.id = a.company_id and co.active
    join public.customers c on c.id = a.customer_id and c.active
    where a.user_id = v_uid and a.status = 'active';
    return v_result;
  end if;

  if v_company is null then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  v_staff := public.is_company_member(v_company);
  if v_staff then
    if not public.member_feature_allowed(v_company, 'tickets.view') then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
    if v_customer is not null
       and not exists (select 1 from public.customers c where c.id = v_customer and c.company_id = v_company) then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
  else
    v_account := public.self_ticketing_contact_account(v_company, v_customer);
    if v_account is null or v_action not in ('tickets', 'systems', 'create', 'history') then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
  end if;

  if v_action in ('history', 'update') then
    select t.* into v_ticket from public.self_tickets t
    where t.id = public.self_ticketing_uuid(v_input, 'ticketId') and t.company_id = v_company
      and (v_customer is null or t.customer_id = v_customer)
    for update;
    if v_ticket.id is null then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
  end if;

  case v_action
  when 'tickets' then
    select coalesce(jsonb_agg(public.self_ticket_json(t) order by t.opened_at desc, t.number desc), '[]'::jsonb)
      into v_result
    from public.self_tickets t
    where t.company_id = v_company and (v_customer is null or t.customer_id = v_customer);
    return v_result;

  when 'systems' then
    select coalesce(jsonb_agg(jsonb_build_object('id', s.id, 'name', s.name) order by s.name, s.id), '[]'::jsonb)
      into v_result
    from public.systems s
    where s.company_id = v_company and s.customer_id = v_customer and s.active;
    return v_result;

  when 'history' then
    select coalesce(jsonb_agg(jsonb_build_object('createdAt', h.created_at, 'status', h.status)
                              order by h.created_at, h.id), '[]'::jsonb)
      into v_result
    from public.self_ticket_history h where h.ticket_id = v_ticket.id;
    return v_result;

  when 'technicians' then
    select coalesce(jsonb_agg(jsonb_build_object(
             'id', m.user_id,
             'name', coalesce(nullif(btrim(concat_ws(' ', nullif(btrim(m.first_name), ''), nullif(btrim(m.last_name), ''))), ''),
                              nullif(btrim(m.email), ''), 'Utente ' || left(m.user_id::text, 8)))
           order by m.first_name, m.last_name, m.user_id), '[]'::jsonb)
      into v_result
    from public.company_members m
    where m.company_id = v_company and m.active;
    return v_result;

  when 'create' then
    if v_staff then
      -- Tickets are opened by the customers' contacts.
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
    if not public.self_ticketing_contract_active(v_customer) then
      raise exception 'active_contract_required' using errcode = 'P0001';
    end if;
    if (select count(*) from public.self_tickets t
        where t.opened_by = v_uid and t.opened_at > now() - interval '1 hour') >= 10 then
      raise exception 'ticket_rate_limited' using errcode = 'P0001';
    end if;
    v_subject := v_input ->> 'subject';
    v_description := v_input ->> 'description';
    if coalesce(btrim(v_subject), '') = '' or coalesce(btrim(v_description), '') = ''
       or char_length(v_subject) > 160 or char_length(v_description) > 12000 then
      raise exception 'Compila oggetto e descrizione.' using errcode = '22023';
    end if;
    v_system := public.self_ticketing_uuid(v_input, 'systemId');
    if v_input ? 'systemId' and jsonb_typeof(v_input -> 'systemId') <> 'null'
       and not exists (select 1 from public.systems s
                       where s.id = v_system and s.company_id = v_company and s.customer_id = v_customer) then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
    insert into public.self_ticket_counters as k (company_id, last_number) values (v_company, 1)
    on conflict (company_id) do update set last_number = k.last_number + 1
    returning k.last_number into v_number;
    insert into public.self_tickets (company_id, customer_id, number, system_id, subject, description, opened_by)
    values (v_company, v_customer, v_number, v_system, v_subject, v_description, v_uid)
    returning * into v_ticket;
    insert into public.self_ticket_history (ticket_id, status, changed_by) values (v_ticket.id, 'open', v_uid);
    perform public.queue_company_activity(v_company, public.company_deciders(v_company), 'tickets', v_ticket.id);
    return public.self_ticket_json(v_ticket);

  when 'update' then
    if not public.member_feature_allowed(v_company, 'tickets.edit') then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
    if v_ticket.intervention_id is not null then
      raise exception 'linked_intervention_managed' using errcode = 'P0001';
    end if;
    v_status := v_input ->> 'status';
    if v_status is null or v_status not in ('open', 'accepted', 'scheduled', 'working', 'closed') then
      raise exception 'Stato non valido.' using errcode = '22023';
    end if;
    v_assigned := public.self_ticketing_uuid(v_input, 'assignedTo');
    if coalesce(v_input ->> 'assignedTo', '') <> '' and v_assigned is null then
      raise exception 'invalid_technician' using errcode = 'P0001';
    end if;
    if v_assigned is distinct from v_ticket.assigned_to then
      if not public.has_company_role(v_company, array['owner', 'admin']) then
        raise exception 'Accesso negato.' using errcode = '42501';
      end if;
      if v_assigned is not null and not exists (
           select 1 from public.company_members m
           where m.company_id = v_company and m.user_id = v_assigned and m.active) then
        raise exception 'invalid_technician' using errcode = 'P0001';
      end if;
    end if;
    perform public.self_ticket_set_status(v_ticket.id, v_status, v_assigned);
    return null;

  when 'summary' then
    perform public.self_ticketing_require_accounts(v_company, v_customer);
    select jsonb_build_object(
             'contractEnd', (select to_char(e.end_date, 'YYYY-MM-DD') from public.self_ticketing_contract_ends e
                             where e.customer_id = v_customer),
             'accounts', coalesce((
               select jsonb_agg(jsonb_build_object(
                        'id', a.id, 'email', a.email,
                        'status', case when a.status = 'invited' and a.reserved_until < now() then 'expired' else a.status end,
                        'sentAt', a.sent_at)
                      order by a.created_at, a.id)
               from public.self_ticketing_accounts a
               where a.company_id = v_company and a.customer_id = v_customer), '[]'::jsonb))
      into v_result;
    return v_result;

  when 'revoke' then
    perform public.self_ticketing_require_accounts(v_company, v_customer);
    update public.self_ticketing_accounts a set status = 'revoked', revoked_at = now()
    where a.id = public.self_ticketing_uuid(v_input, 'accountId')
      and a.company_id = v_company and a.customer_id = v_customer and a.status <> 'revoked';
    if not found then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
    return null;

  when 'contract_end' then
    perform public.self_ticketing_require_accounts(v_company, v_customer);
    if jsonb_typeof(v_input -> 'endDate') = 'string' then
      begin
        v_end := to_date(v_input ->> 'endDate', 'YYYY-MM-DD');
      exception when others then
        v_end := null;
      end;
      if v_end is null or to_char(v_end, 'YYYY-MM-DD') <> v_input ->> 'endDate' then
        raise exception 'Data non valida.' using errcode = '22023';
      end if;
      insert into public.self_ticketing_contract_ends (customer_id, company_id, end_date)
      values (v_customer, v_company, v_end)
      on conflict (customer_id) do update set end_date = excluded.end_date;
    else
      delete from public.self_ticketing_contract_ends e where e.customer_id = v_customer;
    end if;
    return null;

  else
    raise exception 'Azione non valida.' using errcode = '22023';
  end case;
end
$$;
revoke all on function public.self_ticketing(text, jsonb) from public, anon;
grant execute on function public.self_ticketing(text, jsonb) to authenticated;

-- A ticket becomes an intervention: owner or administrator with "tickets.edit" and the right to
-- edit interventions. The intervention is written here, so its author is set here too.
create function public.self_ticketing_convert(p_ticket_id uuid) returns text
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_ticket public.self_tickets;
  v_intervention uuid;
begin
  select t.* into v_ticket from public.self_tickets t where t.id = p_ticket_id for update;
  if v_ticket.id is null
     or not public.has_company_role(v_ticket.company_id, array['owner', 'admin'])
     or not public.member_feature_allowed(v_ticket.company_id, 'tickets.edit')
     or not public.member_feature_allowed(v_ticket.company_id, 'can_edit_interventions') then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  if v_ticket.intervention_id is not null then
    raise exception 'linked_intervention_managed' using errcode = 'P0001';
  end if;
  if v_ticket.status = 'closed' then
    raise exception 'closed_ticket' using errcode = 'P0001';
  end if;
  if v_ticket.assigned_to is not null and not exists (
       select 1 from public.company_members m
       where m.company_id = v_ticket.company_id and m.user_id = v_ticket.assigned_to and m.active) then
    raise exception 'invalid_technician' using errcode = 'P0001';
  end if;
  insert into public.interventions (company_id, customer_id, system_id, technician_user_id, status,
                                    request_received_at, description, created_by)
  values (v_ticket.company_id, v_ticket.customer_id, v_ticket.system_id, v_ticket.assigned_to, 'awaiting_schedule',
          v_ticket.opened_at,
          left('Ticket #' || v_ticket.number || ' - ' || v_ticket.subject || E'\n\n' || v_ticket.description, 20000),
          auth.uid())
  returning id into v_intervention;
  update public.self_tickets set intervention_id = v_intervention where id = v_ticket.id;
  perform public.self_ticket_set_status(v_ticket.id, 'accepted', v_ticket.assigned_to);
  return v_intervention::text;
end
$$;
revoke all on function public.self_ticketing_convert(uuid) from public, anon;
grant execute on function public.self_ticketing_convert(uuid) to authenticated;

-- Who may open a ticket's message thread, and in which company's chat it lives. A contact
-- waits for a technician to be assigned.
create function public.self_ticketing_message_access(p_ticket_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  v_ticket public.self_tickets;
  v_role text;
begin
  select t.* into v_ticket from public.self_tickets t where t.id = p_ticket_id;
  if v_ticket.id is null then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  if public.is_company_member(v_ticket.company_id) then
    if not public.member_feature_allowed(v_ticket.company_id, 'tickets.view') then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
    v_role := 'staff';
  elsif public.self_ticketing_contact_account(v_ticket.company_id, v_ticket.customer_id) is not null then
    if v_ticket.assigned_to is null then
      raise exception 'ticket_technician_required' using errcode = 'P0001';
    end if;
    v_role := 'contact';
  else
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  return jsonb_build_object('companyId', v_ticket.company_id, 'ticketId', v_ticket.id, 'participant', v_role);
end
$$;
revoke all on function public.self_ticketing_message_access(uuid) from public, anon;
grant execute on function public.self_ticketing_message_access(uuid) to authenticated;

-- A linked ticket follows its intervention: status and technician.
create function public.self_ticket_follow_intervention() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_ticket uuid;
  v_status text;
begin
  v_status := case new.status
    when 'awaiting_schedule' then 'accepted'
    when 'scheduled' then 'scheduled'
    when 'in_progress' then 'working'
    when 'awaiting_validation' then 'working'
    when 'closed' then 'closed'
    when 'cancelled' then 'closed'
    else null end;
  for v_ticket in select t.id from public.self_tickets t where t.intervention_id = new.id loop
    perform public.self_ticket_set_status(v_ticket,
      coalesce(v_status, (select t.status from public.self_tickets t where t.id = v_ticket)), new.technician_user_id);
  end loop;
  return null;
end
$$;
revoke all on function public.self_ticket_follow_intervention() from public, anon, authenticated;
create trigger interventions_self_ticket_follow after update of status, technician_user_id on public.interventions
  for each row execute function public.self_ticket_follow_intervention();

-- The invitation function's reservation, run on its own connection with the caller's claims: the
-- caller's rights are checked here. Answers the account and the facts the mail needs.
create function public.self_ticketing_reserve_invitation(p_company_id uuid, p_customer_id uuid, p_email text)
returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_email text := lower(btrim(coalesce(p_email, '')));
  v_account public.self_ticketing_accounts;
begin
  if v_email !~ '^[^@\s]+@[^@\s]+\.[^@\s]+$' or char_length(v_email) > 320 then
    raise exception 'invalid_email' using errcode = 'P0001';
  end if;
  perform public.self_ticketing_require_accounts(p_company_id, p_customer_id);
  if not public.self_ticketing_contract_active(p_customer_id) then
    raise exception 'active_contract_required' using errcode = 'P0001';
  end if;
  select a.* into v_account from public.self_ticketing_accounts a
  where a.company_id = p_company_id and a.customer_id = p_customer_id and a.email = v_email
  for update;
  if v_account.status = 'active' then
    raise exception 'account_already_active' using errcode = 'P0001';
  end if;
  if v_account.sent_at is not null and v_account.sent_at > now() - interval '2 minutes' then
    raise exception 'invite_rate_limited' using errcode = 'P0001';
  end if;
  insert into public.self_ticketing_accounts as a (company_id, customer_id, email, invited_by)
  values (p_company_id, p_customer_id, v_email, auth.uid())
  on conflict (company_id, customer_id, email) do update set
    status = 'invited', invited_at = now(), reserved_until = now() + interval '7 days', sent_at = null,
    invited_by = auth.uid(), user_id = null, activated_at = null, revoked_at = null
  returning a.* into v_account;
  return jsonb_build_object(
    'accountId', v_account.id, 'email', v_account.email,
    'companyName', (select co.name from public.companies co where co.id = p_company_id),
    'customerName', (select public.self_ticketing_customer_name(c) from public.customers c where c.id = p_customer_id));
end
$$;
revoke all on function public.self_ticketing_reserve_invitation(uuid, uuid, text) from public, anon, authenticated;

-- The state of each customer's portal access as the customer list shows it, for owners and
-- administrators: "active" with an active contact, else "invited" with a place still reserved;
-- customers with neither are absent.
create or replace function public.customer_ticketing_status(p_company_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  if not public.has_company_role(p_company_id, array['owner', 'admin']) then
    raise exception 'Permesso negato' using errcode = '42501';
  end if;
  return (
    select coalesce(jsonb_object_agg(s.customer_id, s.status), '{}'::jsonb)
    from (
      select a.customer_id,
             case when bool_or(a.status = 'active') then 'active' else 'invited' end as status
      from public.self_ticketing_accounts a
      where a.company_id = p_company_id
        and (a.status = 'active' or (a.status = 'invited' and a.reserved_until >= now()))
      group by a.customer_id) s);
end
$$;
revoke all on function public.customer_ticketing_status(uuid) from public, anon;
grant execute on function public.customer_ticketing_status(uuid) to authenticated;
