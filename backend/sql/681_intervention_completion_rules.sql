-- An intervention handed in for validation or closed has its start, an end after it and the work
-- performed, for every client, with the texts the application shows. Checked when a member's
-- change touches what completion depends on (an old row that a procedure of ours updates is left
-- alone, as rows completed before this rule are).
create function public.interventions_completion_rules() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if new.status not in ('awaiting_validation', 'closed') then
    return new;
  end if;
  if tg_op = 'UPDATE' and new.status is not distinct from old.status
     and new.started_at is not distinct from old.started_at
     and new.completed_at is not distinct from old.completed_at
     and new.work_performed is not distinct from old.work_performed then
    return new;
  end if;
  if new.started_at is null or new.completed_at is null then
    raise exception 'Per completare l’intervento inserisci data e ora di inizio e fine.' using errcode = '23514';
  end if;
  if new.completed_at <= new.started_at then
    raise exception 'L’ora di fine deve essere successiva all’ora di inizio.' using errcode = '23514';
  end if;
  if coalesce(new.work_performed, '') !~ '[^[:space:]]' then
    raise exception 'Inserisci il lavoro svolto prima di completare.' using errcode = '23514';
  end if;
  return new;
end
$$;
revoke all on function public.interventions_completion_rules() from public, anon;

create trigger interventions_completion_rules before insert or update on public.interventions
  for each row execute function public.interventions_completion_rules();
